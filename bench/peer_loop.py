"""The Python side of bench/peer_process.h: announce "ready", then answer each "run" on
standard input with the seconds of one run of the work, measured here. Other commands are
looked up in `commands` (name -> callable whose result is printed); a command "NAME ARG" calls
commands[NAME](ARG) (a path, say, for a peer that compares our output with its own); unknown
ones answer -1.

`check`, when given, receives what one run of the work returned and answers whether the run
succeeded; a run that raises or fails its check answers -1 (the reason goes to standard
error), which the benchmark reports as a peer that could not run. The check itself is not
timed.
"""
import sys
import time
import traceback


def serve(work, commands=None, check=None):
    commands = commands or {}
    print('ready', flush=True)
    for line in sys.stdin:
        command = line.strip()
        if command == 'run':
            try:
                start = time.perf_counter()
                result = work()
                elapsed = time.perf_counter() - start
                if check is not None and not check(result):
                    print('peer: the run failed its check (result %r)' % (result,), file=sys.stderr, flush=True)
                    elapsed = -1
            except Exception:  # any failure of the peer's work fails the comparison, with its reason
                traceback.print_exc(file=sys.stderr)
                elapsed = -1
            print('%.9f' % elapsed if elapsed >= 0 else '-1', flush=True)
        elif command in commands or command.split(' ', 1)[0] in commands:
            try:
                if command in commands:
                    print(commands[command](), flush=True)
                else:
                    name, arg = command.split(' ', 1)
                    print(commands[name](arg), flush=True)
            except Exception:
                traceback.print_exc(file=sys.stderr)
                print('-1', flush=True)
        else:
            print('-1', flush=True)


def bench_dir():
    """The bench/ folder, so that the scripts beside the benchmarks can import this module."""
    import os
    return os.path.dirname(os.path.abspath(__file__))
