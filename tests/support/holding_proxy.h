// A TCP relay on loopback between bank servers and the test's PostgreSQL
// server that can lose a COMMIT's answer: armed, it drops everything the
// database sends on a connection from the next COMMIT the client sends
// after that connection's session setup (its first COMMIT), so the client
// waits past its deadline while the database commits. POSIX only; the
// connection string must say sslmode=disable, so that the statements are
// seen.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// One background thread owns pairs_ from the constructor until the destructor joins it; callers
// reach it only through the atomics. Bytes pass both ways unchanged as soon as they are read,
// except that a pair marked holding has what its upstream sends read and dropped.
class HoldingProxy {
public:
    explicit HoldingProxy(int upstream_port) : upstream_port_(upstream_port) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        // The port is left at 0, so the system picks a free one and getsockname reads it back. On
        // failure port_ stays 0 and no thread starts.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener_, 16) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (listener_ >= 0) close(listener_);
            listener_ = -1;
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Relay(); });
    }
    ~HoldingProxy() {
        // The thread sees stop_ after at most one 20 ms poll and whatever work it is in; only
        // after the join may the sockets it uses be closed.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (Pair& pair : pairs_) {
            close(pair.client);
            close(pair.upstream);
        }
        if (listener_ >= 0) close(listener_);
    }
    HoldingProxy(const HoldingProxy&) = delete;
    HoldingProxy& operator=(const HoldingProxy&) = delete;

    int Port() const { return port_; }
    // Loses the answer of the next COMMIT after a session's setup.
    void Arm() { armed_ = true; }
    // How many answers were lost so far.
    int Held() const { return held_; }

private:
    struct Pair {
        int client;
        int upstream;
        // COMMITs seen from this client in earlier reads; the current read is added after the
        // arming test.
        int commits = 0;
        // Once set it is never cleared, so the answers stay lost until the connection closes.
        bool holding = false;
    };

    // Counts each occurrence of the word, so "COMMIT; BEGIN; COMMIT" gives 2. The length is passed
    // on because the bytes may contain zeros, which would end a plain C string.
    static int Count_Commits(const char* bytes, int length) {
        int count = 0;
        const std::string text(bytes, static_cast<size_t>(length));
        for (size_t at = text.find("COMMIT"); at != std::string::npos;
             at = text.find("COMMIT", at + 1))
            ++count;
        return count;
    }

    void Relay() {
        char buffer[65536];
        while (!stop_) {
            // Entry 0 is the listener; pair i has entries 1 + 2i for the client and 2 + 2i for the
            // upstream, which the side index below relies on.
            std::vector<pollfd> ends = {{listener_, POLLIN, 0}};
            for (const Pair& pair : pairs_) {
                ends.push_back({pair.client, POLLIN, 0});
                ends.push_back({pair.upstream, POLLIN, 0});
            }
            if (poll(ends.data(), ends.size(), 20) <= 0) continue;
            // A new connection takes the whole round. Data waiting on the other pairs stays in
            // their sockets, and the next poll reports it again.
            if (ends[0].revents != 0) {
                const int client = accept(listener_, nullptr, nullptr);
                const int upstream = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                address.sin_port = htons(static_cast<uint16_t>(upstream_port_));
                if (client >= 0 && upstream >= 0 &&
                    connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
                    pairs_.push_back({client, upstream});
                } else {
                    if (client >= 0) close(client);
                    if (upstream >= 0) close(upstream);
                }
                continue;  // the list changed: poll again
            }
            std::vector<size_t> closed;
            for (size_t i = 0; i < pairs_.size(); ++i) {
                Pair& pair = pairs_[i];
                bool gone = false;
                // The client's side goes first, so a COMMIT read in this round marks the pair
                // before the upstream's bytes are looked at.
                for (int side = 0; side < 2 && !gone; ++side) {
                    if (ends[1 + 2 * i + side].revents == 0) continue;
                    const int from = side == 0 ? pair.client : pair.upstream;
                    const int to = side == 0 ? pair.upstream : pair.client;
                    const int got = static_cast<int>(recv(from, buffer, sizeof(buffer), 0));
                    if (got <= 0) {
                        gone = true;
                        break;
                    }
                    if (side == 0) {
                        const int commits = Count_Commits(buffer, got);
                        // With the relay armed from the start, the setup's COMMIT finds commits at
                        // 0, so armed_ is left alone and commits becomes 1. The next read with a
                        // COMMIT finds 1, disarms and holds. The exchange must stay last: earlier,
                        // it would use up the arming on a read that does not qualify.
                        if (commits > 0 && pair.commits >= 1 && armed_.exchange(false)) {
                            pair.holding = true;
                            ++held_;
                        }
                        pair.commits += commits;
                    } else if (pair.holding) {
                        // The bytes have been taken from the socket, so the database does not
                        // stall on a full connection, and the client's connection stays open but
                        // silent.
                        continue;  // the answer is lost
                    }
                    // The COMMIT that started the hold is still sent on here, which is why the
                    // database commits. A send that takes fewer bytes than were read ends the
                    // pair.
                    if (static_cast<int>(send(to, buffer, got, MSG_NOSIGNAL)) != got) gone = true;
                }
                if (gone) closed.push_back(i);
            }
            // Indices are erased from the back so that the ones still to be erased do not shift.
            for (size_t k = closed.size(); k-- > 0;) {
                close(pairs_[closed[k]].client);
                close(pairs_[closed[k]].upstream);
                pairs_.erase(pairs_.begin() + static_cast<long>(closed[k]));
            }
        }
    }

    int upstream_port_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> armed_{false};
    // Counts the COMMITs that started a hold, not the chunks dropped after them.
    std::atomic<int> held_{0};
    std::vector<Pair> pairs_;
    std::thread thread_;
};

}  // namespace testing_support
