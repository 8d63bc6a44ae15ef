BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
# What the build needs installed: build, test or bench (scripts/install-deps.sh).
DEPS ?= test
# The package's own build directory, configured without tests and benchmarks.
DEB_BUILD ?= build-deb

.PHONY: all deps configure build run test test-sanitize bench install deb format-check clean

all: build

deps:
	@sh scripts/install-deps.sh $(DEPS)

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@./$(BUILD)/foliator

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	@$(MAKE) test BUILD=build-sanitize CMAKE_FLAGS="-DFOLIATOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

bench:
	@$(MAKE) build DEPS=bench
	@sh bench/run.sh $(BUILD)
	@sh bench/pages.sh $(BUILD)

# The Debian package foliator_<version>_<arch>.deb in its own build directory,
# checked; neither GoogleTest nor libvterm is needed for it.
deb:
	@$(MAKE) build BUILD=$(DEB_BUILD) DEPS=build CMAKE_FLAGS="-DBUILD_TESTING=OFF"
	@cd $(DEB_BUILD) && cpack -G DEB
	@sh scripts/check-package.sh $(DEB_BUILD) $(DEB_BUILD)

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# The tracked sources against the repository's .clang-format.
format-check:
	@sh scripts/check-format.sh

clean:
	rm -rf $(BUILD) build-sanitize $(DEB_BUILD)
