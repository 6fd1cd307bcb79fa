#!/usr/bin/env python3
# Gives admin/ its rooms: moves each file of the flat folder into the
# subfolder for what it is (git mv), then rewrites every "admin/NAME" path in
# the tracked sources, build files and docs, and the source list of
# admin/CMakeLists.txt. Kept so the moves can be made again on a branch that
# still has the flat folder; run from anywhere in the checkout, with a clean
# tree. Refuses, moving nothing, when a file of admin/ has no room (add it
# below), so a file another branch added is never left behind unseen.
#
#   .ci/admin-rooms.py          moves and rewrites
#   .ci/admin-rooms.py --plan   only prints what it would move
import os
import re
import subprocess
import sys

# The program itself stays at the top: main, the runner, the command line,
# the command table, the context (with the bank's lines it collects), the
# exit statuses and the stop signals.
TOP = {
    "CMakeLists.txt", "admin_main.cpp", "run.h", "run.cpp", "command_line.h", "command_line.cpp",
    "command_table.h", "command_table.cpp", "context.h", "context.cpp", "exit_status.h",
    "stop_hold.h", "stop_hold_posix.cpp", "stop_hold_windows.cpp", "bank_lines.h", "bank_lines.cpp",
}

# Each room by the stems (file names without .h/.cpp) it holds.
ROOMS = {
    # Every command's entry point, and what a command decides whichever
    # store holds the bank (rules, plans, reports, the store parts' seams).
    "commands": [
        "commands", "change_command", "change_rules", "change_store", "check_command",
        "check_report", "check_store", "history_command", "history_store", "export_command",
        "handled_command", "import_command", "journal_command", "look_commands",
        "new_identity_command", "repair_command", "unsettled_command", "settlement_plan",
    ],
    # The intents and outcomes of changes in mirt_bank.admin.log.
    "change_log": ["admin_log", "change_intent"],
    # The bank in its data directory: the ledger's own load over a disk that
    # writes nothing, the session under the lock, and the file store's parts
    # of change, check and history.
    "file_store": [
        "account_source", "bank_session", "bank_view", "file_change", "file_check",
        "file_history", "identity_look", "memory_file", "read_only_disk", "side_files",
        "whole_file",
    ],
    # The bank in PostgreSQL: the tool's connection, its reads and writes,
    # COPY in and out, and the database's parts of change, check and history.
    "database": [
        "database_bank", "database_changes", "database_check", "database_history",
        "database_copy", "database_link", "binary_copy_reader", "binary_copy_rows",
        "accounts_copy_out", "copy_out_together", "shared_snapshot", "audit_reconciliation",
    ],
    # A file-store directory taken into the shared bank: its reading, its
    # content's identity and the imports before it.
    "import": ["import_content", "import_source", "earlier_imports", "sha256"],
    # What the tool prints: texts, tables, account cells, the progress line,
    # exact sums.
    "output": ["display_text", "table", "account_cells", "progress_line", "wide_sum"],
}

# Files another branch may add, by the start of their stem.
PREFIXES = [("database_", "database"), ("import_", "import")]

# The files whose "admin/NAME" paths are rewritten.
TEXT_ENDINGS = (".cpp", ".h", ".txt", ".md", ".cmake", ".sh", ".py", ".ini")


def git(*args, capture=False):
    result = subprocess.run(["git", *args], check=True, text=True,
                            stdout=subprocess.PIPE if capture else None)
    return result.stdout if capture else ""


def room_of(name):
    if name in TOP:
        return None
    stem = name.split(".")[0]
    for room, stems in ROOMS.items():
        if stem in stems:
            return room
    if stem.endswith("_command") or stem.endswith("_commands"):
        return "commands"
    for prefix, room in PREFIXES:
        if stem.startswith(prefix):
            return room
    raise KeyError(name)


def sorted_includes(text):
    """Each run of consecutive #include "..." lines sorted, as the paths changed."""
    lines = text.split("\n")
    out = []
    run = []
    for line in lines + [None]:
        if line is not None and line.startswith('#include "'):
            run.append(line)
            continue
        out.extend(sorted(run))
        run = []
        if line is not None:
            out.append(line)
    return "\n".join(out)


def main():
    plan_only = "--plan" in sys.argv[1:]
    os.chdir(git("rev-parse", "--show-toplevel", capture=True).strip())
    if not plan_only and git("status", "--porcelain", "--untracked-files=no", capture=True):
        sys.exit("admin-rooms: the tree has changes; commit or stash them first")
    flat = sorted(path[len("admin/"):] for path in git("ls-files", "admin", capture=True).split()
                  if path.count("/") == 1)
    moves = {}
    homeless = []
    for name in flat:
        try:
            room = room_of(name)
        except KeyError:
            homeless.append(name)
            continue
        if room is not None:
            moves[name] = room
    if homeless:
        sys.exit("admin-rooms: no room for " + ", ".join(homeless) + "; add them to ROOMS")
    for name, room in sorted(moves.items()):
        print(f"admin/{name} -> admin/{room}/{name}")
    if plan_only:
        return
    for room in sorted(set(moves.values())):
        os.makedirs(os.path.join("admin", room), exist_ok=True)
    for name, room in sorted(moves.items()):
        git("mv", f"admin/{name}", f"admin/{room}/{name}")

    # "admin/NAME" wherever a tracked text names it (includes, build files,
    # docs, tests), and the bare source names of admin/CMakeLists.txt.
    names = "|".join(re.escape(name) for name in sorted(moves, key=len, reverse=True))
    full = re.compile(r"(?<![\w./-])admin/(" + names + r")(?!\w|\.\w)")
    bare = re.compile(r"(?<![\w./-])(" + names + r")(?!\w|\.\w)")
    # "admin/STEM.*" in the docs: a header and its source together.
    stems = {name.split(".")[0]: room for name, room in moves.items()}
    stem_names = "|".join(re.escape(stem) for stem in sorted(stems, key=len, reverse=True))
    both = re.compile(r"(?<![\w./-])admin/(" + stem_names + r")\.\*")
    bare_both = re.compile(r"(?<![\w./-])(" + stem_names + r")\.\*")
    for path in git("ls-files", capture=True).split():
        if not path.endswith(TEXT_ENDINGS) or not os.path.isfile(path):
            continue
        with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
            text = f.read()
        changed = full.sub(lambda m: f"admin/{moves[m.group(1)]}/{m.group(1)}", text)
        changed = both.sub(lambda m: f"admin/{stems[m.group(1)]}/{m.group(1)}.*", changed)
        if path == "admin/CMakeLists.txt":
            changed = bare.sub(lambda m: f"{moves[m.group(1)]}/{m.group(1)}", changed)
        if path == "docs/design.md":
            # The map names the tool's files inside admin/ without it.
            changed = bare.sub(lambda m: f"{moves[m.group(1)]}/{m.group(1)}", changed)
            changed = bare_both.sub(lambda m: f"{stems[m.group(1)]}/{m.group(1)}.*", changed)
        if changed != text and path.endswith((".cpp", ".h")):
            changed = sorted_includes(changed)
        if changed != text:
            with open(path, "w", encoding="utf-8", errors="surrogateescape", newline="") as f:
                f.write(changed)
            git("add", path)
            print(f"paths rewritten in {path}")


if __name__ == "__main__":
    main()
