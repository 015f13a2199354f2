"""The committed sqlite_master.golden is exactly what make_sqlite_master.py writes."""
import os
import pathlib
import subprocess
import sys
import tempfile

src = pathlib.Path(os.environ.get("ORVANTA_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[3]))
fixtures = src / "tests" / "fixtures" / "metadata"
with tempfile.TemporaryDirectory() as tmp:
    out = pathlib.Path(tmp) / "golden"
    subprocess.run([sys.executable, str(fixtures / "make_sqlite_master.py"), str(out)], check=True)
    if out.read_bytes() != (fixtures / "sqlite_master.golden").read_bytes():
        print("sqlite_master.golden differs from what make_sqlite_master.py writes")
        sys.exit(1)
print("golden dump matches its script")
