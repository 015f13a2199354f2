# The project's commands. `make test` and `make run` set up a fresh Debian 12 machine themselves.
NPROC := $(shell nproc)
CLANG := CC=clang CXX=clang++
CONFIGURE := cmake -G Ninja -S .

.PHONY: deps test build-test build-gcc test-tsan run release bench fuzz clean

deps:
	bash scripts/install-deps

# The whole suite on two builds of the whole tree, built side by side: clang with ASan + UBSan
# (with the fuzz targets, and the benchmarks compiled so that they cannot rot unnoticed; they run
# under `make bench`), and GCC with the release options that `make run` ships. Then the threaded
# suites under TSan. Under CI (CI=true) warnings in our own code are errors on both compilers.
WERROR := $(if $(filter true,$(CI)),-DORVANTA_WERROR=ON,-DORVANTA_WERROR=OFF)

test: deps
	bash scripts/check-format
	$(MAKE) --no-print-directory --output-sync=target -j2 build-test build-gcc
	cd build/test && ctest -j$(NPROC) --output-on-failure --timeout 300
	cd build/gcc && ctest -j$(NPROC) --output-on-failure --timeout 300
	$(MAKE) --no-print-directory test-tsan

build-test:
	$(CLANG) $(CONFIGURE) -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTA_SANITIZE=ON -DORVANTA_FUZZ=ON \
	  -DORVANTA_BENCH=ON $(WERROR)
	cmake --build build/test

build-gcc:
	$(CONFIGURE) -B build/gcc -DCMAKE_BUILD_TYPE=Release -DORVANTA_TESTS=ON $(WERROR)
	cmake --build build/gcc

test-tsan: deps
	$(CLANG) $(CONFIGURE) -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTA_TSAN=ON $(WERROR)
	cmake --build build/tsan
	cd build/tsan && ctest -j$(NPROC) --output-on-failure --timeout 300 -L tsan --no-tests=ignore

release: deps
	$(CONFIGURE) -B build/release -DCMAKE_BUILD_TYPE=Release -DORVANTA_TESTS=OFF
	cmake --build build/release

run: release
	@if [ -x build/release/app/orvanta ]; then bash scripts/run-viewer build/release; \
	else echo "The viewer is not built yet: this checkout has the libraries only."; exit 1; fi

# Every benchmark in turn, then one table of all comparisons; fails when any benchmark's work
# failed (scripts/run-benchmarks says when). BENCH=PATTERN runs only the benchmarks it matches.
# BENCH_CLANG=1 also builds a clang release tree and runs every benchmark from both, the table
# then giving each row's ratio under GCC and under clang (it about doubles the run's time).
BENCH ?=
BENCH_CLANG ?=
BENCH_TREES := build/bench $(if $(filter 1,$(BENCH_CLANG)),build/bench-clang)
bench: deps
	$(CONFIGURE) -B build/bench -DCMAKE_BUILD_TYPE=Release -DORVANTA_TESTS=OFF -DORVANTA_BENCH=ON
	cmake --build build/bench
	$(if $(filter 1,$(BENCH_CLANG)),$(CLANG) $(CONFIGURE) -B build/bench-clang -DCMAKE_BUILD_TYPE=Release \
	  -DORVANTA_TESTS=OFF -DORVANTA_BENCH=ON)
	$(if $(filter 1,$(BENCH_CLANG)),cmake --build build/bench-clang)
	bash scripts/run-benchmarks $(BENCH_TREES) $(BENCH)

# Longer fuzzing runs of every target over its corpus (FUZZ_SECONDS each, FUZZ_JOBS at once).
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
fuzz: deps
	$(CLANG) $(CONFIGURE) -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTA_SANITIZE=ON -DORVANTA_FUZZ=ON
	cmake --build build/test
	bash scripts/run-fuzzers build/test $(FUZZ_SECONDS) $(FUZZ_JOBS)

clean:
	rm -rf build
