#include "bench/benchmarks.h"

#include <algorithm>

namespace bench {

void TransactionRound::Deal(const std::vector<Account>& accounts) {
    accounts_.resize(kPlayers);
    amounts_.resize(kPlayers);
    for (size_t player = 0; player < kPlayers; ++player) {
        const size_t index = static_cast<size_t>(random_.Below(accounts.size()));
        const int most = std::min(accounts[index].balance, 100);
        accounts_[player] = index;
        amounts_[player] = static_cast<float>(1 + random_.Below(static_cast<uint64_t>(most)));
    }
}

int64_t Bulk_Iterations(size_t size) {
    return std::clamp<int64_t>(static_cast<int64_t>(200000 / std::max<size_t>(size, 1)), 3, 200);
}

std::string Benchmark_Name(Results& results, Operation operation, Store store, size_t size) {
    const std::string name =
        std::string(Name_Of(operation)) + "/" + Name_Of(store) + "/" + std::to_string(size);
    results.Expect(name, operation, store, size);
    return name;
}

}  // namespace bench
