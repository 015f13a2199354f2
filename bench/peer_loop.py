"""The Python side of bench/peer_process.h: announce "ready", then answer each "run" on
standard input with the seconds of one run of the work, measured here. Other commands are
looked up in `commands` (name -> callable whose result is printed); unknown ones answer -1.
"""
import sys
import time


def serve(work, commands=None):
    commands = commands or {}
    print('ready', flush=True)
    for line in sys.stdin:
        command = line.strip()
        if command == 'run':
            start = time.perf_counter()
            work()
            print('%.9f' % (time.perf_counter() - start), flush=True)
        elif command in commands:
            print(commands[command](), flush=True)
        else:
            print('-1', flush=True)


def bench_dir():
    """The bench/ folder, so that the scripts beside the benchmarks can import this module."""
    import os
    return os.path.dirname(os.path.abspath(__file__))
