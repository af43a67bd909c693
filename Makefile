# The README's two commands, and the fuzzers. Each installs what is missing,
# configures and builds first.
BUILD ?= build
JOBS ?= $(shell nproc)
# How long `make fuzz` runs each fuzzer; `make test` gives each 30 seconds.
FUZZ_SECONDS ?= 300

.PHONY: deps build run test test-sanitized fuzz bench package clean

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Opens the window; with no display, writes the sample survey headless instead.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  ./$(BUILD)/pollwick; \
	else \
	  mkdir -p $(BUILD)/sample-survey && \
	  ./$(BUILD)/pollwick generate --sample --output $(BUILD)/sample-survey/ && \
	  echo "No display: wrote the sample survey into $(BUILD)/sample-survey/"; \
	fi

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory test-sanitized
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=30

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer;
# any report fails the run.
test-sanitized: deps
	@cmake -S . -B build-sanitized -DCMAKE_BUILD_TYPE=Debug -DPOLLWICK_SANITIZE=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
	@cmake --build build-sanitized -j $(JOBS)
	@cd build-sanitized && \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer-suppressions.txt \
	  ctest --output-on-failure -j $(JOBS)

# libFuzzer on the markup reader with the page writer, on the command
# line, and on the collector's form and page readers. New inputs collect
# in build-fuzz/; the seeds stay in fuzz/corpus/.
# Paths are absolute: the command-line fuzzer works in a scratch folder.
fuzz: deps
	@cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@for target in markup command_line collector; do \
	  mkdir -p $(CURDIR)/build-fuzz/corpus-$$target && \
	  echo "fuzzing $$target for $(FUZZ_SECONDS) s" && \
	  $(CURDIR)/build-fuzz/$${target}_fuzzer -max_total_time=$(FUZZ_SECONDS) \
	    -max_len=4096 -timeout=10 -print_final_stats=1 \
	    -artifact_prefix=$(CURDIR)/build-fuzz/ \
	    $(CURDIR)/build-fuzz/corpus-$$target $(CURDIR)/fuzz/corpus/$$target \
	    2>$(CURDIR)/build-fuzz/$$target.log || \
	  { tail -n 40 $(CURDIR)/build-fuzz/$$target.log; exit 1; }; \
	  grep -E '^stat::number_of_executed_units' $(CURDIR)/build-fuzz/$$target.log; \
	done

# Throughput, memory, keystroke and start-up figures; see bench/README.md.
bench: deps
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPOLLWICK_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS) --target pollwick make_inputs measure \
	  md4c_render keystroke_store_bench startup_bench collector_bench
	@bash bench/run.sh build-bench

# A Debian package of the build, in $(BUILD)/.
package: build
	@cd $(BUILD) && cpack -G DEB >/dev/null && ls -1 $(CURDIR)/$(BUILD)/pollwick_*.deb

clean:
	rm -rf $(BUILD) build-sanitized build-fuzz build-bench
