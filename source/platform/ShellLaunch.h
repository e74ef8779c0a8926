#pragma once

#include <QString>

// Opens a link with the desktop's default handler, or starts a program of the current folder
// detached and hidden. Nothing is reported back and nothing is waited for.
//   file: a link ("http:", "https:", "mailto:") or a program path with "\" separators;
//   parameters: the program's arguments, separated by blanks.
void ShellExecute(const QString &file, const QString &parameters = QString());

// Where a program path of the command table is found: "\" becomes "/", the path is taken from the
// current folder, and "name.exe" falls back to "name" where only that exists.
QString ResolveProgram(const QString &file);

// Empty when the program of the command table can be started from the current folder; otherwise
// its name there, as the user would look for it ("mysql/bin/mysqld").
QString MissingProgram(const QString &file);
