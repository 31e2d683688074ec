# Orvane: `make run` builds and opens the app against the local stand-in
# service with demo data; `make test` builds and runs every suite.
BUILD ?= build
DATA ?= $(HOME)/.local/share/orvane-server
PORT ?= 8787
JOBS ?= $(shell nproc)

.PHONY: setup build run test lint test-unit test-ui test-e2e test-host bench clean

setup:
	@bash scripts/setup

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run "$(BUILD)" "$(DATA)" "$(PORT)"

test: build
	@bash scripts/test "$(BUILD)"

lint: build
	@bash scripts/lint "$(BUILD)"

bench: build
	@bash scripts/bench "$(BUILD)"

clean:
	rm -rf $(BUILD)
