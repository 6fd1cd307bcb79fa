// The benchmark's verdicts: which figure each target compares, where its
// bound lies, and that what was not measured never passes.
#include <gtest/gtest.h>

#include <sstream>

#include "bench/results.h"

namespace {

using bench::Operation;
using bench::Results;
using bench::Store;

// Record_Run receives a name and a time but no operation, store or size. Expect supplies those
// under the same name, so it goes first, and both calls must use the identical string.
void Time(Results& results, Operation operation, Store store, size_t size, double seconds) {
    const std::string name = std::string(bench::Name_Of(operation)) + "/" + bench::Name_Of(store) +
                             "/" + std::to_string(size);
    results.Expect(name, operation, store, size);
    results.Record_Run(name, seconds);
}

// Every target exactly at its bound, from 10 accounts (small) and 1000
// (large): the bounds with "at most" pass, the purge's "less than" fails.
Results At_The_Bounds() {
    Results results;
    Time(results, Operation::TRANSACTION, Store::LEDGER, 10, 2.0);
    Time(results, Operation::TRANSACTION, Store::LEDGER, 1000, 3.0);   // 1.5 x small
    // 3.0 / 30.0 rounds to the same double as the literal 0.1, so the quotient lies on the bound
    // and not a hair beside it.
    Time(results, Operation::TRANSACTION, Store::SQLITE, 1000, 30.0);  // 0.1 x sqlite
    Time(results, Operation::LOAD, Store::LEDGER, 1000, 4.0);
    Time(results, Operation::LOAD, Store::FLOOR, 1000, 2.0);  // 2 x floor
    Time(results, Operation::SAVE, Store::LEDGER, 1000, 6.0);
    Time(results, Operation::SAVE, Store::FLOOR, 1000, 3.0);    // 2 x floor
    // Equal to the ledger's save time above, so the ratio is 1.000; this is the one target that
    // fails on equality.
    Time(results, Operation::PURGE, Store::LEDGER, 1000, 6.0);  // 1 x save
    // Reported as "load + 2 saves": 8.0 against 4.0 gives 2.000.
    Time(results, Operation::CYCLE, Store::LEDGER, 1000, 8.0);
    Time(results, Operation::CYCLE, Store::FLOOR, 1000, 4.0);  // 2 x floor
    // Were this figure taken for the floor, load would show 4.0 / 100.0 = 0.040 instead of 2.000.
    Time(results, Operation::LOAD, Store::FLOOR, 10, 100.0);   // a small size's, ignored
    results.Record_Memory(Store::LEDGER, 1000, 145.0);
    results.Record_File_Size(1000, 50.0);  // 2.9 x file
    return results;
}

TEST(BenchResultsTest, TargetsCompareTheLargestSizeAtTheirBounds) {
    std::ostringstream out;
    // Print returns the number of failed targets: of the seven looked for below, the purge alone.
    EXPECT_EQ(At_The_Bounds().Print(out), 1);
    const std::string text = out.str();
    EXPECT_NE(text.find("PASS transaction at 1,000 / at 10: 1.500"), std::string::npos) << text;
    EXPECT_NE(text.find("PASS transaction at 1,000 / sqlite: 0.100"), std::string::npos) << text;
    EXPECT_NE(text.find("PASS load at 1,000 / floor: 2.000"), std::string::npos) << text;
    EXPECT_NE(text.find("PASS save at 1,000 / floor: 2.000"), std::string::npos) << text;
    EXPECT_NE(text.find("PASS load + 2 saves at 1,000 / floor: 2.000"), std::string::npos) << text;
    EXPECT_NE(text.find("FAIL purge, half empty, at 1,000 / save: 1.000"), std::string::npos)
        << text;
    EXPECT_NE(text.find("PASS peak memory after load at 1,000 / file size: 2.900"),
              std::string::npos)
        << text;
}

TEST(BenchResultsTest, WhatWasNotMeasuredFails) {
    Results results;
    Time(results, Operation::LOAD, Store::LEDGER, 1000, 1.0);
    std::ostringstream out;
    // Seven targets less the scaling one leave six. Each lacks at least one of its two figures;
    // load has its ledger time but no floor to divide by.
    EXPECT_EQ(results.Print(out), 6);  // no second size: no scaling target
    EXPECT_NE(out.str().find("FAIL load at 1,000 / floor: not measured"), std::string::npos);

    Results nothing;
    std::ostringstream none;
    // A run that measured nothing must not return 0, which would read as success.
    EXPECT_GT(nothing.Print(none), 0);
}

TEST(BenchResultsTest, ReporterTakesTheMedianAndKeepsFailures) {
    Results results;
    results.Expect("save/ledger/5", Operation::SAVE, Store::LEDGER, 5);
    results.Expect("load/ledger/5", Operation::LOAD, Store::LEDGER, 5);
    results.Expect("purge/ledger/5", Operation::PURGE, Store::LEDGER, 5);
    bench::RecordingReporter reporter(results);
    std::ostringstream shown;
    // Both streams go to a string, so the reporter's own output stays out of the test's.
    reporter.SetOutputStream(&shown);
    reporter.SetErrorStream(&shown);

    benchmark::BenchmarkReporter::Run mean, median, failed;
    mean.run_name.function_name = "save/ledger/5";
    // Without a median counter the time is the accumulated one per iteration: 2.0 / 4 = 0.5 s.
    mean.iterations = 4;
    mean.real_accumulated_time = 2.0;
    median = mean;
    median.run_name.function_name = "load/ledger/5";
    // The counter takes precedence: this run still carries 2.0 s over 4 iterations, yet 0.25 must
    // be recorded, not 0.5.
    median.counters["median_s"] = benchmark::Counter(0.25);
    // Copied from a run with a usable time, so a reporter that overlooked the error would record
    // 0.5 s for the purge.
    failed = mean;
    failed.run_name.function_name = "purge/ledger/5";
    failed.error_occurred = true;
    failed.error_message = "the purge kept other accounts";
    reporter.ReportRuns({mean, median, failed});

    EXPECT_DOUBLE_EQ(*results.Get(Operation::SAVE, Store::LEDGER, 5), 0.5);
    EXPECT_DOUBLE_EQ(*results.Get(Operation::LOAD, Store::LEDGER, 5), 0.25);
    // A failed run leaves no figure behind, which makes its targets count as not measured.
    EXPECT_FALSE(results.Get(Operation::PURGE, Store::LEDGER, 5));
    ASSERT_EQ(results.Failures().size(), 1u);
    EXPECT_NE(results.Failures()[0].find("the purge kept other accounts"), std::string::npos);
}

}  // namespace
