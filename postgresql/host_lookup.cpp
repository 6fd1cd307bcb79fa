/*
 * Turns a host name into numeric address text through the system resolver, and recognises names
 * that are numeric already. The lookup blocks, goes through the resolver's list in at most two
 * passes, one per address family, and stops at the first entry that converts to text.
 */
#include "postgresql/host_lookup.h"

#include <string.h>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

bool Is_Numeric_Address(const char* name) {
    // Sixteen bytes fit the longer binary form, an IPv6 address; only the parse result is used.
    unsigned char buffer[16];
    return inet_pton(AF_INET, name, buffer) == 1 || inet_pton(AF_INET6, name, buffer) == 1;
}

bool Look_Up_Host(const char* name, char* address, int size) {
    address[0] = '\0';
#if defined(_WIN32)
    WSADATA data;
    // Winsock counts startups per process, so this one needs the matching WSACleanup below.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
#endif
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver may list the same address once per protocol.
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* found = nullptr;
    bool resolved = false;
    if (getaddrinfo(name, nullptr, &hints, &found) == 0) {
        // IPv4 first: a server listening on one family is most often there.
        for (int pass = 0; pass < 2 && !resolved; ++pass) {
            for (struct addrinfo* entry = found; entry != nullptr && !resolved;
                 entry = entry->ai_next) {
                if (pass == 0 && entry->ai_family == AF_INET) {
                    struct sockaddr_in* ipv4 =
                        reinterpret_cast<struct sockaddr_in*>(entry->ai_addr);
                    resolved = inet_ntop(AF_INET, &ipv4->sin_addr, address, size) != nullptr;
                } else if (pass == 1 && entry->ai_family == AF_INET6) {
                    struct sockaddr_in6* ipv6 =
                        reinterpret_cast<struct sockaddr_in6*>(entry->ai_addr);
                    resolved = inet_ntop(AF_INET6, &ipv6->sin6_addr, address, size) != nullptr;
                }
            }
        }
        freeaddrinfo(found);
    }
#if defined(_WIN32)
    WSACleanup();
#endif
    if (!resolved) address[0] = '\0';
    return resolved;
}
