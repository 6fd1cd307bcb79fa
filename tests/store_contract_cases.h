// The store seam's contract, as cases any BankStoreClass must pass. A store's
// test file instantiates them with a factory that gives a store on a fresh,
// empty bank:
//
//   INSTANTIATE_TEST_SUITE_P(Name, StoreContractTest,
//       ::testing::Values(StoreContractFactory{"name", [] { return new ...; }}),
//       Store_Contract_Name);
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ledger/bank_store.h"

struct StoreContractFactory {
    std::string name;
    // A new store over a new, empty bank; null when the store cannot be made
    // here (the case is then skipped with the reason already printed).
    std::function<BankStoreClass*()> fresh;
};

std::string Store_Contract_Name(const ::testing::TestParamInfo<StoreContractFactory>& info);

class StoreContractTest : public ::testing::TestWithParam<StoreContractFactory> {
protected:
    void SetUp() override;
    std::unique_ptr<BankStoreClass> store_;
};
