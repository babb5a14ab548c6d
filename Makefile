# Kelvra Perfumes: the desktop shell, its embedded client and (later) the local backend.
#   make run    set up, build and open the application window
#   make test   set up, build and run every test
#   make build  set up and build everything
#   make bench  benchmarks, printed as ratios against their baselines

BUILD_DIR := build
FUZZ_DIR := build-fuzz
JOBS ?= 2

.PHONY: all setup client build test bench run fuzz clean
all: build

setup:
	@scripts/setup

# The client build, redone when a source is newer than it (file names may hold spaces, so
# find decides rather than make); the shell embeds whatever dist/client holds.
client: setup
	@if [ ! -f dist/client/index.html ] || [ -n "$$(find src angular.json package-lock.json \
	    tsconfig*.json -newer dist/client/index.html -print -quit)" ]; then \
	  npm run --silent build && touch dist/client/index.html; fi

$(BUILD_DIR)/CMakeCache.txt: | setup
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: client $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The request handler under libFuzzer and AddressSanitizer (clang).
fuzz: setup
	@[ -f $(FUZZ_DIR)/CMakeCache.txt ] || CXX=clang++ cmake -S . -B $(FUZZ_DIR) \
	  -DKELVRA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target app_request_fuzz

test: build fuzz
	scripts/test

bench: build
	scripts/bench

run: build
	scripts/run

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_DIR) build-update-* build-release-* dist .angular
