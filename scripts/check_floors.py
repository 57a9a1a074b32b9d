#!/usr/bin/env python3
"""Fails, naming file and include, when an include under src/ points to a higher floor or a
core file includes a ui folder. The floors are those of the README's layout table. A window may
use any core folder (a dialog starts the tasks of whichever part does the work), but another
window only from its own floor or a lower one."""
import re
import sys
from pathlib import Path

FLOORS = {
    "base": 1,
    "params": 2,
    "comm": 3,
    "ops": 4, "scope": 4, "status": 4, "config": 4, "sim": 4,
    "app": 5,
    "cli": 6, "main": 6,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(relative):
    """(part, is_ui) of a path relative to src/, e.g. ('status', True) for status/ui/X.h."""
    parts = Path(relative).parts
    return parts[0], len(parts) > 2 and parts[1] == "ui"


def check(src):
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(src)
        part, is_ui = folder_of(relative)
        if part not in FLOORS:
            problems.append(f"{relative}: folder '{part}' has no floor; add it to the layout")
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if "/" not in target:
                continue  # a sibling header or a generated file
            target_part, target_ui = folder_of(target)
            if target_part not in FLOORS:
                problems.append(f"{relative}:{number}: includes \"{target}\" from an unknown folder")
            elif FLOORS[target_part] > FLOORS[part] and (target_ui or not is_ui):
                problems.append(f"{relative}:{number}: includes \"{target}\" from a higher floor "
                                f"({target_part} is floor {FLOORS[target_part]}, {part} is floor {FLOORS[part]})")
            elif target_ui and not is_ui and part != "main":
                problems.append(f"{relative}:{number}: core file includes the ui header \"{target}\"")
    return problems


def self_test():
    """The check itself must catch what it is for: an upward include and core including ui."""
    import tempfile
    with tempfile.TemporaryDirectory() as folder:
        src = Path(folder)
        files = {
            "params/Good.h": '#include "base/Mutex.h"\n',
            "base/Bad.h": '#include "comm/DriveApi.h"\n',
            "status/Core.cpp": '#include "base/ui/Progress.h"\n',
            "status/ui/View.cpp": '#include "status/Core.h"\n#include "base/ui/Progress.h"\n',
            "params/ui/Dlg.cpp": '#include "status/Core.h"\n',
            "params/ui/Up.cpp": '#include "status/ui/View.h"\n',
        }
        for name, text in files.items():
            (src / name).parent.mkdir(parents=True, exist_ok=True)
            (src / name).write_text(text)
        problems = check(src)
        assert len(problems) == 3, problems
        assert problems[0].startswith("base/Bad.h:1:") and "higher floor" in problems[0], problems
        assert problems[1].startswith("params/ui/Up.cpp:1:") and "higher floor" in problems[1], problems
        assert problems[2].startswith("status/Core.cpp:1:") and "ui header" in problems[2], problems
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    src = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "src")
    problems = check(src)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) break the layout")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
