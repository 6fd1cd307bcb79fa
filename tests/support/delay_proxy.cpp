#include "tests/support/delay_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

}  // namespace

DelayProxy::DelayProxy(int upstream_port) : upstream_port_(upstream_port) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the system pick a free port; getsockname then reads the chosen one back into
    // address for port_.
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof(address);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener_ >= 0) close(listener_);
        listener_ = -1;
        return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Relay(); });
}

DelayProxy::~DelayProxy() {
    stop_ = true;
    // The thread must be gone before the sockets are closed, since it still uses them and pairs_.
    if (thread_.joinable()) thread_.join();
    for (Pair& pair : pairs_) Close_Pair(pair);
    if (listener_ >= 0) close(listener_);
}

std::string DelayProxy::Connection(const std::string& database) const {
    return "host=127.0.0.1 port=" + std::to_string(port_) +
           " user=bank sslmode=disable dbname=" + database;
}

void DelayProxy::Close_Pair(Pair& pair) {
    if (pair.client >= 0) close(pair.client);
    if (pair.upstream >= 0) close(pair.upstream);
    pair.client = pair.upstream = -1;
}

void DelayProxy::Accept() {
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    // Taking the connection and closing it lets the client see it end at once, not wait in the
    // listen queue.
    if (down_) {
        close(client);
        return;
    }
    const int upstream = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(upstream_port_);
    if (upstream < 0 ||
        connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(client);
        if (upstream >= 0) close(upstream);
        return;
    }
    ++accepted_;
    pairs_.push_back(Pair{client, upstream, false, {}});
}

bool DelayProxy::Pass(Pair& pair, bool from_client) {
    char buffer[65536];
    const int got =
        static_cast<int>(recv(from_client ? pair.client : pair.upstream, buffer, sizeof(buffer), 0));
    if (got <= 0) return false;
    std::string bytes(buffer, static_cast<size_t>(got));
    if (from_client) {
        // The exchange runs only when the word is there and disarms in the same step, so one
        // arming holds one pair. The pair is marked before the COMMIT goes upstream, so its answer
        // cannot slip past.
        if (bytes.find("COMMIT") != std::string::npos && hold_armed_.exchange(false)) {
            pair.held = true;
            holding_ = true;
        }
        return static_cast<int>(send(pair.upstream, buffer, got, MSG_NOSIGNAL)) == got;
    }
    // The due time is fixed on arrival: with a delay of 50 ms, an answer read at 1000 ms is due at
    // 1050, even if the delay changes meanwhile.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms_.load());
    pair.answers.push_back(Chunk{due, bytes});
    return true;
}

bool DelayProxy::Send_Due(Pair& pair) {
    const auto now = std::chrono::steady_clock::now();
    // Only the front is looked at, which keeps the byte order when the delay is lowered: a chunk
    // due at 10 ms waits behind one due at 100 ms.
    while (!pair.answers.empty() && !pair.held && pair.answers.front().due <= now) {
        const std::string& bytes = pair.answers.front().bytes;
        // The client's socket is blocking: a short answer goes whole.
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t wrote =
                send(pair.client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0) return false;
            sent += static_cast<size_t>(wrote);
        }
        pair.answers.pop_front();
    }
    return true;
}

void DelayProxy::Relay() {
    while (!stop_) {
        // Answers already due when the hold is lifted go out in this same round, because Send_Due
        // runs for each pair still open, whether or not poll reported anything on it.
        if (release_.exchange(false)) {
            for (Pair& pair : pairs_) pair.held = false;
            holding_ = false;
        }
        if (down_) {
            for (Pair& pair : pairs_) Close_Pair(pair);
            pairs_.clear();
        }
        // The listener is entry 0, and pair i has entries 1 + 2i (client) and 2 + 2i (upstream),
        // so pair 1 has 3 and 4.
        std::vector<pollfd> ends = {{listener_, POLLIN, 0}};
        for (const Pair& pair : pairs_) {
            ends.push_back({pair.client, POLLIN, 0});
            ends.push_back({pair.upstream, POLLIN, 0});
        }
        // Short: delayed answers fall due between reads.
        poll(ends.data(), ends.size(), 2);
        std::vector<size_t> gone;
        for (size_t i = 0; i < pairs_.size(); ++i) {
            Pair& pair = pairs_[i];
            bool open = true;
            if (ends[1 + 2 * i].revents != 0) open = Pass(pair, true);
            if (open && ends[2 + 2 * i].revents != 0) open = Pass(pair, false);
            if (open) open = Send_Due(pair);
            if (!open) gone.push_back(i);
        }
        // Erasing from the highest index down leaves the remaining ones valid: for 0 and 2, pair 2
        // goes first.
        for (size_t k = gone.size(); k-- > 0;) {
            Close_Pair(pairs_[gone[k]]);
            pairs_.erase(pairs_.begin() + static_cast<long>(gone[k]));
        }
        // Accepting comes last because it appends to pairs_, whose indices must match ends during
        // the loop above.
        if (ends[0].revents != 0) Accept();
    }
}

}  // namespace testing_support
