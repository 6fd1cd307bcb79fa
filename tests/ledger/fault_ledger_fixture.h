// A ledger over a temporary data directory (LedgerFixture) with the POSIX
// layer's fault switch disarmed before and after each test. POSIX only.
#pragma once

#include "posix/fault_switch.h"
#include "tests/ledger/ledger_fixture.h"

namespace ledger_testing {

class FaultLedgerFixture : public LedgerFixture {
protected:
    void SetUp() override {
        LedgerFixture::SetUp();
        Posix_Fault_Reset();
    }
    void TearDown() override {
        Posix_Fault_Reset();
        Posix_Fault_Power_Mode(false);
        LedgerFixture::TearDown();
    }
};

}  // namespace ledger_testing
