"""A database written before the register took a NOT NULL no-data pixel and tile sides in
multiples of 8 (tests/fixtures/coverage/old_register.sqlite, made by make_old_register.py beside
it): its coverages, whose rows hold a NULL no-data pixel, still load and read back pixel for pixel
as numpy has them; a coverage-wide pyramid of its DATAGRID coverage (0 as the no-data value)
equals the model of check_monolithic_model.py; the file's own register triggers stay in force
(a new coverage with a tile side of 264 is refused there, one of 256 with a no-data pixel is
taken); integrity_check answers ok after all of it."""
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_monolithic_model as model  # noqa: E402
from check_pyramids import Session, answers, check, np, read_tiles, rows_of  # noqa: E402
from testlib import failures, source_dir  # noqa: E402

FIXTURES = os.path.join(source_dir(), "tests", "fixtures", "coverage")
sys.path.insert(0, FIXTURES)
import make_old_register as made  # noqa: E402


def main():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "old.sqlite")
        shutil.copyfile(os.path.join(FIXTURES, "old_register.sqlite"), path)
        s = Session(tmp)
        s.lines = [f"reopen {path}"]
        s.add("sql SELECT coverage_name, nodata_pixel IS NULL FROM raster_coverages ORDER BY coverage_name")
        s.add("sql SELECT sql LIKE '%nodata_pixel BLOB,%' FROM sqlite_master WHERE name = 'raster_coverages'")
        s.add(f"read dem 300 200 0 200 1.0 {tmp}/dem.raw")
        s.add(f"read gray 100 80 0 80 1.0 {tmp}/gray.raw")
        s.add("mono dem 1")
        s.add(f"dump dem {tmp} all")
        s.add("coverage t264 int16 0x22 264 1.0 -9999")
        s.add("coverage t256 int16 0x22 256 1.0 -9999")
        s.add("sql PRAGMA integrity_check")
        lines, err = s.run()
        rows = rows_of(lines)
        check(rows[0] == ["dem|1", "gray|1"], f"the old rows hold no no-data pixel: {rows[0]}")
        check(rows[1] == ["1"], f"the fixture's register is the old schema: {rows[1]}")
        check(answers(lines, "read") == [["0", str(300 * 200 * 2)], ["0", str(100 * 80)]],
              f"both old coverages read: {answers(lines, 'read')} ({err[-300:]})")
        if os.path.exists(f"{tmp}/dem.raw"):
            got = np.fromfile(f"{tmp}/dem.raw", np.int16).reshape(200, 300)
            check((got == made.dem()).all(), f"dem reads back as made: {np.count_nonzero(got != made.dem())} differ")
        if os.path.exists(f"{tmp}/gray.raw"):
            got = np.fromfile(f"{tmp}/gray.raw", np.uint8).reshape(80, 100)
            check((got == made.gray()).all(), f"gray reads back as made: {np.count_nonzero(got != made.gray())} differ")
        check(answers(lines, "rc") == [["0"]], f"a pyramid of the old DATAGRID coverage: {answers(lines, 'rc')}")
        kind = model.Kind("int16")
        tiles = read_tiles(lines, tmp, "int16")
        model.judge("old dem (no no-data pixel)", kind, tiles, (0.0, 0.0, 300.0, 200.0), 1.0, 1, None, levels_wanted=1)
        created = answers(lines, "coverage")
        check(created == [["-1"], ["0"]], f"the old file's triggers: 264 refused, 256 taken: {created}")
        check("multiple of 16" in err, "the refusal of 264 is the old file's own trigger")
        check(rows[-1] == ["ok"], f"integrity_check: {rows[-1]}")
        print(f"old register: rows {rows[0]}, reads exact, pyramid as the model, new coverages {created}, "
              f"integrity {rows[-1]}")
    print(f"{len(failures)} failures")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
