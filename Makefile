# Thin door over CMake: make run, make test (and a few helpers).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build run test test-sanitize reliability bench scaling-plot test-windows fuzz mutants clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/bank-server

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) $(CTEST_FLAGS)

# The tests labelled reliability, at full scale. Each scale comes from the
# environment when set there; one exported variable per line.
reliability: build
	export BANK_CRASH_TRIALS=$${BANK_CRASH_TRIALS:-100}; \
	export BANK_FAULT_ACCOUNTS=$${BANK_FAULT_ACCOUNTS:-50000}; \
	export BANK_MODEL_RUNS=$${BANK_MODEL_RUNS:-1000}; \
	export BANK_MODEL_STEPS=$${BANK_MODEL_STEPS:-200}; \
	export BANK_INTENT_ACCOUNTS=$${BANK_INTENT_ACCOUNTS:-300000}; \
	ctest --test-dir $(BUILD) -L reliability --output-on-failure

# LeakSanitizer checks every program at exit, the end-to-end scripts' servers among them.
# On a loaded machine its own tracer now and then crashes at a program's exit ("Tracer caught
# signal 11 ... LeakSanitizer has encountered a fatal error"), a fault of the tool, not of the
# program: a test program that fails is run once more, and fails only when it fails twice.
test-sanitize:
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	$(MAKE) test BUILD=build-sanitize CTEST_FLAGS="--repeat until-pass:2" \
	  CMAKE_FLAGS="$(CMAKE_FLAGS) -DBANK_SANITIZE=ON -DBANK_BUILD_BENCH=OFF"

# The same sources as 32-bit Windows programs (MinGW-w64), tests run under Wine.
WINDOWS_BUILD ?= build-windows

$(WINDOWS_BUILD)/CMakeCache.txt:
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-i686.cmake $(CMAKE_FLAGS)

test-windows: $(WINDOWS_BUILD)/CMakeCache.txt
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j $(JOBS)

# Each mutant of tests/mutants/mutants.txt applied in a scratch copy of the
# tree, built there and run against the suite (never part of make test).
# MUTANT_WORKERS copies run side by side, each building with JOBS/2 jobs;
# MUTANTS=id,id runs only those.
MUTANT_WORKERS ?= 2
MUTANTS ?=
mutants:
	python3 tests/mutants/run_mutants.py --workers $(MUTANT_WORKERS) \
		--jobs $$(( ($(JOBS) + $(MUTANT_WORKERS) - 1) / $(MUTANT_WORKERS) )) \
		$(if $(MUTANTS),--only $(MUTANTS))

# The database store's figures need a PostgreSQL server's binaries; the
# program says so and skips when they are missing.
bench: build
	$(BUILD)/bin/bank-bench
	$(BUILD)/bin/bank-bench --floor-pairs
	$(BUILD)/bin/bank-admin-bench
	if [ -x $(BUILD)/bin/bank-postgres-bench ]; then $(BUILD)/bin/bank-postgres-bench; fi
	if [ -x $(BUILD)/bin/bank-postgres-busy-bench ]; then $(BUILD)/bin/bank-postgres-busy-bench; fi
	if [ -x $(BUILD)/bin/bank-admin-postgres-bench ]; then $(BUILD)/bin/bank-admin-postgres-bench; fi
	if [ -x $(BUILD)/bin/bank-postgres-bench ]; then \
		$(BUILD)/bin/bank-postgres-bench --scaling --csv=$(BUILD)/scaling.csv; fi

# docs/scaling.svg from the scaling rows: measured afresh into docs/scaling.csv,
# or drawn from SCALING_CSV=file when given (never part of make test).
SCALING_CSV ?=
scaling-plot:
	if [ -z "$(SCALING_CSV)" ]; then $(MAKE) build && \
		$(BUILD)/bin/bank-postgres-bench --scaling --csv=docs/scaling.csv; fi
	sh bench/plot_scaling.sh $(if $(SCALING_CSV),$(SCALING_CSV),docs/scaling.csv) docs/scaling.svg

# libFuzzer under ASan and UBSan (clang): each fuzzer runs FUZZ_SECONDS, its
# grown corpus and any crash kept in $(FUZZ_BUILD); a crash fails the run.
# BANK_SEED fixes libFuzzer's seed.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZERS ?= data_file chat_command ini_file console journal

$(FUZZ_BUILD)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DBANK_FUZZ=ON -DBANK_BUILD_TESTS=OFF \
		-DBANK_BUILD_BENCH=OFF $(CMAKE_FLAGS)

fuzz: $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	sh fuzz/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZERS)

clean:
	rm -rf build build-sanitize build-windows build-fuzz
