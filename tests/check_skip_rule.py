"""The skip rule of the Python checks, run on small checks written here: a check whose part
lacks a module (one planted to fail its import) ends as skipped with the part's reason outside
CI, fails with it under CI=true (running its other parts either way), and a part's failure
outweighs a skipped one; import_or_skip and a whole check follow the same rule.
"""
import os
import subprocess
import sys
import tempfile

from testlib import check, finish, source_dir

PART_CHECK = """
from testlib import check, finish, peers_for_part
peers = peers_for_part("the planted part", "planted_missing_peer")
check(peers is None, "a missing module gives no modules")
(json,) = peers_for_part("the present part", "json")
check(json.loads("[1]") == [1], "a present module is given")
check({fail}, "the part that runs")
print("other parts ran")
finish("planted")
"""

WHOLE_CHECK = """
from testlib import import_or_skip
import_or_skip("the planted peer", "json", "planted_missing_peer")
print("ran without its peer")
"""


def run(text, ci):
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "planted_missing_peer.py"), "w") as f:
            f.write('raise ImportError("planted: not installed", name="planted_missing_peer")\n')
        script = os.path.join(tmp, "planted_check.py")
        with open(script, "w") as f:
            f.write(text)
        env = {k: v for k, v in os.environ.items() if k != "CI"}
        env["PYTHONPATH"] = os.pathsep.join([tmp, os.path.join(source_dir(), "tests")])
        if ci is not None:
            env["CI"] = ci
        p = subprocess.run([sys.executable, script], capture_output=True, text=True, env=env, timeout=60)
        return p.returncode, p.stdout


for ci, want in ((None, 77), ("false", 77), ("true", 1)):
    code, out = run(PART_CHECK.format(fail="True"), ci)
    check(code == want, f"CI={ci}: a check with a part lacking its peer exits {code}, not {want}: {out!r}")
    check("the planted part: planted_missing_peer is not installed" in out,
          f"CI={ci}: the part's reason is not shown: {out!r}")
    check("other parts ran" in out, f"CI={ci}: the other parts did not run: {out!r}")
    check(("FAIL:" in out) == (want == 1), f"CI={ci}: the reason is not given as a failure: {out!r}")
    code, out = run(PART_CHECK.format(fail="False"), ci)
    check(code == 1, f"CI={ci}: a failed part beside a skipped one exits {code}, not 1: {out!r}")
    code, out = run(WHOLE_CHECK, ci)
    check(code == want, f"CI={ci}: a check lacking its peer exits {code}, not {want}: {out!r}")
    check("ran without its peer" not in out and "the planted peer is not installed" in out,
          f"CI={ci}: a check lacking its peer went on or gave no reason: {out!r}")
finish("skip rule")
