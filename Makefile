# The README's two commands. Both install what is missing, configure and build first.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run test clean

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

clean:
	rm -rf $(BUILD)
