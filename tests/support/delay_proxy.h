// A TCP relay on loopback between the bank and the test's PostgreSQL server
// that makes the database slow on purpose: every answer can be held back by
// a delay, the answers on the connection that next sends a COMMIT can be held
// until released, and the database can be made unreachable (connections
// accepted and closed at once). It counts the connections it accepted, so a
// test can tell a kept session from a new one. POSIX only; the connection
// string must say sslmode=disable, so that the statements are seen.
#pragma once

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class DelayProxy {
public:
    // Relays to the server on upstream_port; Port() is 0 when it could not listen.
    explicit DelayProxy(int upstream_port);
    // Stops the relay and closes every connection.
    ~DelayProxy();
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    int Port() const { return port_; }
    // A connection string for database through the relay.
    std::string Connection(const std::string& database) const;
    // How many connections were accepted (and relayed) so far.
    int Accepted() const { return accepted_; }

    // Each answer from now on reaches the client this long after it arrived.
    void Set_Delay(std::chrono::milliseconds delay) { delay_ms_ = delay.count(); }
    // The answers on the connection whose client next sends a COMMIT, from
    // that answer on, are held until Release.
    void Hold_Next_Commit() { hold_armed_ = true; }
    // Whether an answer is being held now.
    bool Holding() const { return holding_; }
    // Sends every held answer on (in order), and holds nothing more.
    void Release() { release_ = true; }
    // While down, every connection is closed and new ones are closed at once.
    void Set_Down(bool down) { down_ = down; }

private:
    struct Chunk {
        std::chrono::steady_clock::time_point due;
        std::string bytes;
    };
    struct Pair {
        int client;
        int upstream;
        bool held;
        std::deque<Chunk> answers;
    };

    void Relay();
    void Accept();
    // Reads what one end sent; false when it closed.
    bool Pass(Pair& pair, bool from_client);
    // Sends the answers that are due; false when the client is gone.
    bool Send_Due(Pair& pair);
    void Close_Pair(Pair& pair);

    int upstream_port_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<long long> delay_ms_{0};
    std::atomic<bool> hold_armed_{false};
    std::atomic<bool> holding_{false};
    std::atomic<bool> release_{false};
    std::atomic<bool> down_{false};
    std::atomic<int> accepted_{0};
    std::vector<Pair> pairs_;
    std::thread thread_;
};

}  // namespace testing_support
