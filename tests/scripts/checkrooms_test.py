#!/usr/bin/env python3
"""scripts/checkrooms.py on small trees: what it lets through and what it stops, with the line."""
import pathlib
import subprocess
import sys
import tempfile

script = pathlib.Path(sys.argv[1])

ROOMS = "# bottom to top\nbase\nmiddle\ntop\n"

CASES = [
    # (what, files, extra rooms.txt lines, expected exit code, text the output must hold)
    ("includes downwards and within a room pass",
     {"top/a.cpp": '#include "middle/b.h"\n#include "top/a.h"\n#include <vector>\n',
      "middle/b.h": '#include "base/c.h"\n', "base/c.h": ""}, "", 0, ""),
    ("an upward include fails with its file, line and text",
     {"base/c.h": '// x\n#include "top/a.h"\n', "middle/b.h": "", "top/a.h": ""}, "", 1,
     'base/c.h:2: #include "top/a.h"  (base is below top)'),
    ("an include of a folder that is no room fails",
     {"top/a.cpp": '#include "nowhere/x.h"\n', "base/c.h": "", "middle/b.h": ""}, "", 1, "(no room nowhere)"),
    ("a folder missing from the list fails",
     {"top/a.cpp": "", "base/c.h": "", "middle/b.h": "", "extra/d.h": ""}, "", 1,
     "src/extra: a room missing from src/rooms.txt"),
    ("an allowed upward include passes",
     {"base/c.h": '#include "top/a.h"\n', "middle/b.h": "", "top/a.h": ""}, "allow base/c.h top/a.h\n", 0, ""),
    ("an allowance that matches nothing fails",
     {"base/c.h": "", "middle/b.h": "", "top/a.h": ""}, "allow base/c.h top/a.h\n", 1,
     "allow base/c.h top/a.h matches no upward include"),
]

failed = 0
for what, files, extra, code, text in CASES:
    with tempfile.TemporaryDirectory(prefix="yub-checkrooms-") as tmp:
        src = pathlib.Path(tmp) / "src"
        for name, body in files.items():
            (src / name).parent.mkdir(parents=True, exist_ok=True)
            (src / name).write_text(body)
        (src / "rooms.txt").write_text(ROOMS + extra)
        run = subprocess.run([sys.executable, str(script), "--src", str(src)], capture_output=True, text=True)
        if run.returncode != code or text not in run.stdout:
            failed += 1
            print(f"FAIL {what}: exit {run.returncode} (wanted {code}), output:\n{run.stdout}{run.stderr}")
        else:
            print(f"ok   {what}")
sys.exit(1 if failed else 0)
