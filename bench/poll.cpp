// SPDX-License-Identifier: MIT
// bench/pack's poller: the time from a launch to each server's first answer. Each event is watched
// by a thread of its own, so that a request still waiting for one server is not charged to the
// next, and each try is a few system calls, not a program started, so that polling takes next to
// nothing from the servers that are starting. The same poller measures the pack and the bare
// servers.
//
// Usage: bench_poll T0_US EVENT...
//   T0_US   the launch, in microseconds of CLOCK_REALTIME (bash's EPOCHREALTIME without its dot)
//   EVENT   http:PATH          first 200 for GET PATH from 127.0.0.1:80
//           https:PATH:CAFILE  the same from port 443, the certificate checked against CAFILE
//           sql:SOCKET         first answer to SELECT 1 for root, without password, on SOCKET
// Prints each event's microseconds from T0_US, one line each, in the order given; exits 1 when one
// did not come within 30 s.
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;

long long nowUs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

// A connected socket that gives up reading or writing after a second, or -1.
int connectTo(const sockaddr *address, socklen_t length)
{
    const int fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const timeval second{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof second);
    if (connect(fd, address, length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int connectLoopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connectTo(reinterpret_cast<sockaddr *>(&address), sizeof address);
}

std::string request(const std::string &path)
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// The answer, read to its end as a browser or curl would, has the status 200.
bool isOk(const std::string &answer)
{
    return answer.rfind("HTTP/1.1 200 ", 0) == 0;
}

bool httpOk(const std::string &path)
{
    const int fd = connectLoopback(80);
    if (fd < 0)
        return false;
    const std::string sent = request(path);
    std::string answer;
    if (write(fd, sent.data(), sent.size()) == static_cast<ssize_t>(sent.size())) {
        char buffer[16384];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            answer.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return isOk(answer);
}

bool httpsOk(const std::string &path, const std::string &caFile)
{
    const int fd = connectLoopback(443);
    if (fd < 0)
        return false;
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    SSL *ssl = nullptr;
    std::string answer;
    if (context && SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) == 1) {
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        ssl = SSL_new(context);
    }
    if (ssl && X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1") == 1 &&
        SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1) {
        const std::string sent = request(path);
        if (SSL_write(ssl, sent.data(), static_cast<int>(sent.size())) ==
            static_cast<int>(sent.size())) {
            char buffer[16384];
            int n;
            while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0)
                answer.append(buffer, static_cast<size_t>(n));
        }
    }
    SSL_free(ssl);
    SSL_CTX_free(context);
    close(fd);
    return isOk(answer);
}

bool readAll(int fd, char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = read(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// MariaDB's packets: a 3-byte length, a sequence number, the payload.
bool readPacket(int fd, std::string &payload)
{
    unsigned char header[4];
    if (!readAll(fd, reinterpret_cast<char *>(header), sizeof header))
        return false;
    payload.resize(header[0] | header[1] << 8 | header[2] << 16);
    return readAll(fd, payload.data(), payload.size());
}

bool writePacket(int fd, unsigned char sequence, const std::string &payload)
{
    std::string packet = {
        static_cast<char>(payload.size() & 0xff), static_cast<char>(payload.size() >> 8 & 0xff),
        static_cast<char>(payload.size() >> 16 & 0xff), static_cast<char>(sequence)};
    packet += payload;
    return write(fd, packet.data(), packet.size()) == static_cast<ssize_t>(packet.size());
}

bool isEof(const std::string &payload)
{
    return !payload.empty() && static_cast<unsigned char>(payload[0]) == 0xfe && payload.size() < 9;
}

// Logs in as root with an empty password (mysql_native_password), asks SELECT 1, reads its one row,
// and quits.
bool sqlSession(int fd)
{
    std::string packet;
    if (!readPacket(fd, packet) || packet.empty() || packet[0] != 10)
        return false;
    // PROTOCOL_41 | SECURE_CONNECTION | PLUGIN_AUTH | LONG_PASSWORD; 16 MB packets; utf8mb4
    std::string login("\x01\x82\x08\x00\x00\x00\x00\x01\x2d", 9);
    login += std::string(23, '\0') + "root" + '\0' + '\0' + "mysql_native_password" + '\0';
    if (!writePacket(fd, 1, login) || !readPacket(fd, packet) || packet.empty())
        return false;
    if (static_cast<unsigned char>(packet[0]) == 0xfe) {
        // The server asks for another method: the empty password again.
        if (!writePacket(fd, 3, "") || !readPacket(fd, packet) || packet.empty())
            return false;
    }
    if (packet[0] != 0 || !writePacket(fd, 0, "\x03SELECT 1"))
        return false;
    // One column; its definition, up to an EOF packet; then the row, the string "1".
    if (!readPacket(fd, packet) || packet != std::string(1, '\x01'))
        return false;
    do {
        if (!readPacket(fd, packet))
            return false;
    } while (!isEof(packet));
    if (!readPacket(fd, packet) || packet != std::string("\x01"
                                                         "1",
                                                         2))
        return false;
    // The answer read to its end, and a goodbye, so that the server logs no aborted connection.
    do {
        if (!readPacket(fd, packet))
            return false;
    } while (!isEof(packet));
    return writePacket(fd, 0, "\x01");
}

bool sqlOk(const std::string &socketPath)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path)
        return false;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = connectTo(reinterpret_cast<sockaddr *>(&address), sizeof address);
    if (fd < 0)
        return false;
    const bool ok = sqlSession(fd);
    close(fd);
    return ok;
}

std::function<bool()> check(const std::string &event)
{
    const size_t colon = event.find(':');
    const std::string kind = event.substr(0, colon);
    const std::string rest = colon == std::string::npos ? std::string() : event.substr(colon + 1);
    if (kind == "http" && !rest.empty())
        return [rest] { return httpOk(rest); };
    if (kind == "https" && rest.find(':') != std::string::npos) {
        const std::string path = rest.substr(0, rest.find(':'));
        const std::string caFile = rest.substr(rest.find(':') + 1);
        return [path, caFile] { return httpsOk(path, caFile); };
    }
    if (kind == "sql" && !rest.empty())
        return [rest] { return sqlOk(rest); };
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_poll T0_US EVENT...\n");
        return 2;
    }
    const long long t0 = std::atoll(argv[1]);
    std::vector<std::function<bool()>> checks;
    for (int i = 2; i < argc; ++i) {
        checks.push_back(check(argv[i]));
        if (!checks.back()) {
            std::fprintf(stderr, "bench_poll: not an event: %s\n", argv[i]);
            return 2;
        }
    }
    std::vector<long long> times(checks.size(), -1);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < checks.size(); ++i) {
        threads.emplace_back([&, i] {
            while (nowUs() - t0 < 30000000) {
                if (checks[i]()) {
                    times[i] = nowUs() - t0;
                    return;
                }
                std::this_thread::sleep_for(2ms);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (const long long time : times) {
        if (time < 0)
            return 1;
        std::printf("%lld\n", time);
    }
    return 0;
}
