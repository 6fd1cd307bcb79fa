#!/usr/bin/env python3
"""Runs the mutants of tests/mutants/mutants.txt against the test suite.

Each worker copies the tracked files of the tree once into a scratch folder
(SCRATCH, default /tmp/bank-mutants) and keeps one build folder there, so a
mutant costs an incremental build. A mutant is applied in that copy only,
built, and run: first the tests `make test` runs, then, when they all pass,
the `reliability` ones at `make reliability`'s scale. The file is put back
afterwards whatever happens. The tree this script lives in is never written.

  tests/mutants/run_mutants.py [--workers N] [--jobs N] [--only ID,ID] [--timeout S]
                               [--revision REV] [--no-reliability]

--revision runs the mutants against that commit's tree rather than the
working tree's tracked files (the starting kill rate is measured on main so);
--no-reliability stops at `make test`'s tests. The tests run in two steps, the
quick ones first, so that most mutants are killed in seconds; a mutant
survives only when both steps pass. A stopped run (SIGTERM, Ctrl-C) puts the
file it changed back.

Prints one line per mutant and a kill rate per area; writes the same as
tab-separated lines to SCRATCH/results.tsv. Exit status 1 when a mutant
survives or cannot be applied.
"""
import argparse
import os
import queue
import shutil
import signal
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RELIABILITY_SCALE = {
    "BANK_CRASH_TRIALS": "100",
    "BANK_FAULT_ACCOUNTS": "50000",
    "BANK_MODEL_RUNS": "1000",
    "BANK_MODEL_STEPS": "200",
}


def parse(path):
    mutants, block = [], {}
    lines = open(path, encoding="utf-8").read().split("\n") + [""]
    for line in lines:
        if line.startswith("#"):
            continue
        if not line.strip():
            if block:
                mutants.append(block)
                block = {}
            continue
        key, _, value = line.partition(":")
        block[key.strip()] = value[1:] if value.startswith(" ") else value
    for m in mutants:
        for key in ("id", "area", "file", "find", "with", "why"):
            if key not in m:
                sys.exit("mutant %s lacks %s" % (m.get("id", "?"), key))
        m["find"] = m["find"].replace("\\n", "\n")
        m["with"] = m["with"].replace("\\n", "\n")
    ids = [m["id"] for m in mutants]
    if len(ids) != len(set(ids)):
        sys.exit("duplicate mutant ids")
    return mutants


# Files a worker has changed now, with their bytes to put back, and the
# process groups of the builds and test runs going on.
APPLIED = {}
RUNNING = set()
APPLIED_LOCK = threading.Lock()


def put_back_and_exit(*_):
    with APPLIED_LOCK:
        for path, original in APPLIED.items():
            open(path, "w", encoding="utf-8").write(original)
        APPLIED.clear()
    for group in list(RUNNING):
        try:
            os.killpg(group, 9)
        except OSError:
            pass
    os._exit(143)


# Tests with deadline checks that a machine loaded by the other workers can
# miss: a kill by them alone must hold three times over.
LOAD_SENSITIVE = {"postgres_store_test", "server_database_test", "postgres_outage_test"}

# The slow tests run in the second step.
SLOW = "bank_teller_test|bank_model|database|valgrind|postgres|admin_import|journal_kill|crash_save"


def export_revision(revision, dest):
    """The tree of that commit, in dest (made afresh)."""
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    archive = subprocess.run(["git", "-C", ROOT, "archive", revision], check=True,
                             stdout=subprocess.PIPE).stdout
    subprocess.run(["tar", "-x", "-C", dest], input=archive, check=True)


def copy_tree(dest, source=ROOT):
    files = subprocess.run(["git", "-C", ROOT, "ls-files", "-z"], check=True,
                           stdout=subprocess.PIPE).stdout.split(b"\0")
    if source != ROOT:
        files = []
        for folder, _, names in os.walk(source):
            for name in names:
                files.append(os.path.relpath(os.path.join(folder, name), source).encode())
    for name in files:
        if not name:
            continue
        rel = name.decode()
        src = os.path.join(source, rel)
        if not os.path.isfile(src):
            continue
        target = os.path.join(dest, rel)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        # Only changed files are copied again, so the build stays incremental.
        if os.path.exists(target) and open(target, "rb").read() == open(src, "rb").read():
            continue
        shutil.copy2(src, target)
        os.utime(target)


def run(command, cwd, timeout, env=None, log=None):
    with open(log, "ab") as out:
        out.write(("\n$ %s\n" % " ".join(command)).encode())
        out.flush()
        process = subprocess.Popen(command, cwd=cwd, env=env, stdout=out, stderr=out,
                                   start_new_session=True)
        RUNNING.add(process.pid)
        try:
            return process.wait(timeout=max(1, timeout))
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, 9)
            process.wait()
            return None
        finally:
            RUNNING.discard(process.pid)


class Worker:
    def __init__(self, number, scratch, jobs, source, reliability):
        self.base = os.path.join(scratch, "w%d" % number)
        self.src = os.path.join(self.base, "src")
        self.build = os.path.join(self.base, "build")
        self.jobs = jobs
        self.reliability = reliability
        os.makedirs(self.src, exist_ok=True)
        # Also puts back whatever an earlier, killed run left changed.
        copy_tree(self.src, source)

    def configure(self, log):
        if os.path.exists(os.path.join(self.build, "CMakeCache.txt")):
            return True
        return run(["cmake", "-S", self.src, "-B", self.build],
                   self.base, 600, log=log) == 0

    def try_mutant(self, m, timeout):
        log = os.path.join(self.base, m["id"] + ".log")
        if os.path.exists(log):
            os.unlink(log)
        path = os.path.join(self.src, m["file"])
        original = open(path, encoding="utf-8").read()
        if original.count(m["find"]) != 1:
            return "unapplied", "text found %d times" % original.count(m["find"])
        deadline = time.time() + timeout
        try:
            with APPLIED_LOCK:
                APPLIED[path] = original
                open(path, "w", encoding="utf-8").write(original.replace(m["find"], m["with"]))
            if not self.configure(log):
                return "error", "configure failed"
            built = run(["cmake", "--build", self.build, "-j", str(self.jobs)], self.base,
                        deadline - time.time(), log=log)
            if built is None:
                return "killed", "build timed out"
            if built != 0:
                return "stillborn", "does not build"
            for step in (["-E", SLOW], ["-R", SLOW]):
                ctest = ["ctest", "--test-dir", self.build, "-j", str(self.jobs), "--timeout",
                         "600"] + step + ["--stop-on-failure", "--output-on-failure"]
                status = run(ctest, self.base, deadline - time.time(), log=log)
                if status is None:
                    return "killed", "make test timed out"
                if status == 0:
                    continue
                failed = failed_tests(log)
                # A test that fails only once (a busy machine) kills nothing:
                # the failed ones run again, one at a time, and must fail
                # again; those whose deadlines a loaded machine can miss, three
                # times.
                reruns = 3 if set(failed.split(",")) <= LOAD_SENSITIVE else 1
                again = 0
                for _ in range(reruns):
                    again = run(["ctest", "--test-dir", self.build, "--rerun-failed",
                                 "--output-on-failure"], self.base, deadline - time.time(),
                                log=log)
                    if again == 0:
                        break
                if again != 0:
                    return "killed", "make test: " + failed
                status = run(ctest, self.base, deadline - time.time(), log=log)
                if status != 0:
                    return "killed", "make test: " + failed_tests(log)
            if not self.reliability:
                return "survived", "make test passed"
            env = dict(os.environ)
            for key, value in RELIABILITY_SCALE.items():
                env.setdefault(key, value)
            status = run(["ctest", "--test-dir", self.build, "-L", "reliability", "--timeout",
                          "900", "--stop-on-failure", "--output-on-failure"], self.base,
                         deadline - time.time(), env=env, log=log)
            if status is None:
                return "killed", "make reliability timed out"
            if status != 0:
                return "killed", "make reliability: " + failed_tests(log)
            return "survived", "every test passed"
        finally:
            with APPLIED_LOCK:
                open(path, "w", encoding="utf-8").write(original)
                os.utime(path)
                APPLIED.pop(path, None)


def failed_tests(log):
    names = []
    for line in open(log, errors="replace"):
        if "***Failed" in line or "***Timeout" in line or "Exception:" in line:
            parts = line.split()
            if len(parts) > 3:
                names.append(parts[3])
    return ",".join(dict.fromkeys(names)) or "a test failed"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", default=os.path.join(ROOT, "tests", "mutants", "mutants.txt"))
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--jobs", type=int, default=3, help="build and ctest jobs per worker")
    parser.add_argument("--only", default="")
    parser.add_argument("--timeout", type=int, default=1800, help="seconds per mutant")
    parser.add_argument("--scratch", default=os.environ.get("SCRATCH", "/tmp/bank-mutants"))
    parser.add_argument("--revision", default="")
    parser.add_argument("--no-reliability", action="store_true")
    parser.add_argument("--results", default="", help="default: SCRATCH/results.tsv")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, put_back_and_exit)
    signal.signal(signal.SIGINT, put_back_and_exit)

    mutants = parse(args.list)
    if args.only:
        wanted = set(args.only.split(","))
        mutants = [m for m in mutants if m["id"] in wanted]
    equivalent = [m for m in mutants if m.get("equivalent")]
    todo = queue.Queue()
    for m in mutants:
        if not m.get("equivalent"):
            todo.put(m)
    os.makedirs(args.scratch, exist_ok=True)
    source = ROOT
    if args.revision:
        source = os.path.join(args.scratch, "source")
        export_revision(args.revision, source)
    results, lock = [], threading.Lock()
    out = open(args.results or os.path.join(args.scratch, "results.tsv"), "w")

    def work(number):
        worker = Worker(number, args.scratch, args.jobs, source, not args.no_reliability)
        while True:
            try:
                m = todo.get_nowait()
            except queue.Empty:
                return
            started = time.time()
            outcome, detail = worker.try_mutant(m, args.timeout)
            with lock:
                results.append((m, outcome, detail))
                line = "%s\t%s\t%s\t%s\t%.0fs" % (m["id"], m["area"], outcome, detail,
                                                 time.time() - started)
                print(line, flush=True)
                out.write(line + "\n")
                out.flush()

    threads = [threading.Thread(target=work, args=(n,)) for n in range(max(1, args.workers))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    areas = {}
    for m, outcome, _ in results:
        killed, counted = areas.get(m["area"], (0, 0))
        if outcome in ("killed", "survived"):
            areas[m["area"]] = (killed + (outcome == "killed"), counted + 1)
    total_killed = sum(k for k, _ in areas.values())
    total = sum(c for _, c in areas.values())
    print("kill rate per area:")
    for area in sorted(areas):
        killed, counted = areas[area]
        print("  %-10s %d/%d" % (area, killed, counted))
    print("  %-10s %d/%d" % ("all", total_killed, total))
    for m in equivalent:
        print("  equivalent: %s (%s)" % (m["id"], m["equivalent"]))
    bad = [r for r in results if r[1] not in ("killed",)]
    for m, outcome, detail in bad:
        print("  %s: %s (%s)" % (outcome, m["id"], detail))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
