BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
# What the build needs installed: build, test or bench (scripts/install-deps.sh).
DEPS ?= test
# The package's own build directory, configured without tests and benchmarks.
DEB_BUILD ?= build-deb

.PHONY: all deps configure build program run test test-source-package test-sanitize test-thread bench install uninstall deb format-check clean

all: build

deps:
	@sh scripts/install-deps.sh $(DEPS)

# Configuring and building install nothing; run, test and deps do.
configure:
	@cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The program alone, without the tests and benchmarks.
program: configure
	@cmake --build $(BUILD) -j $(JOBS) --target foliator compressed_docs

run: deps program
	@./$(BUILD)/foliator

test: deps build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE source-package

# The Debian source package built twice with dpkg-buildpackage, from two
# paths, and checked (scripts/check-source-package.sh).
test-source-package: deps build
	@cd $(BUILD) && ctest --output-on-failure -L source-package

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	@$(MAKE) test BUILD=build-sanitize CMAKE_FLAGS="-DFOLIATOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

# The unit tests that run threads (the writing thread, the tones' playback,
# the waits woken from another thread) under ThreadSanitizer, built alone and
# lightly optimised to stay within CI's time. Address space randomisation is
# off for them, as ThreadSanitizer's memory layout needs. The two long tables
# of full disks and file size limits run in the other suites only.
THREAD_TESTS_LEFT_OUT = RouterFixture.AFullDisk*:RouterFixture.AFileSizeLimit*
test-thread: deps
	@cmake -S . -B build-tsan -DFOLIATOR_TSAN=ON -DCMAKE_BUILD_TYPE=Debug \
		-DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target foliator_thread_tests
	@cd build-tsan && TSAN_OPTIONS="halt_on_error=1" \
		setarch -R ./tests/foliator_thread_tests --gtest_brief=1 \
		--gtest_filter='-$(THREAD_TESTS_LEFT_OUT)'

bench:
	@$(MAKE) deps DEPS=bench
	@$(MAKE) build
	@bash bench/copy_limit.sh $(BUILD)
	@sh bench/pages.sh $(BUILD)
	@sh bench/print_memory.sh $(BUILD)

# The Debian package foliator_<version>_<arch>.deb in its own build directory,
# checked; neither GoogleTest nor libvterm is needed for it. The quick way:
# dpkg-buildpackage -us -uc -b builds the same files from debian/. Its paths
# are kept out of the program, and its files carry the changelog's date.
deb:
	@$(MAKE) deps DEPS=build
	@$(MAKE) build BUILD=$(DEB_BUILD) CMAKE_FLAGS="-DBUILD_TESTING=OFF -DFOLIATOR_REPRODUCIBLE=ON"
	@cd $(DEB_BUILD) && SOURCE_DATE_EPOCH=$$(dpkg-parsechangelog -l $(CURDIR)/debian/changelog -STimestamp) \
		cpack -G DEB
	@sh scripts/check-package.sh $(DEB_BUILD) $(DEB_BUILD)

install: program
	@cmake --install $(BUILD) --prefix $(PREFIX)

# Removes the files that the last make install put in, as its manifest
# lists them, and the program's own doc directory once empty.
uninstall:
	@[ -f $(BUILD)/install_manifest.txt ] || { echo "nothing installed from $(BUILD)"; exit 1; }
	@while IFS= read -r f || [ -n "$$f" ]; do rm -f "$$f"; echo "removed $$f"; done < $(BUILD)/install_manifest.txt
	@sed -n 's|/share/doc/foliator/.*|/share/doc/foliator|p' $(BUILD)/install_manifest.txt | sort -u | \
		while IFS= read -r d; do rmdir "$$d" 2>/dev/null || true; done
	@rm -f $(BUILD)/install_manifest.txt

# The tracked sources against the repository's .clang-format.
format-check:
	@sh scripts/check-format.sh

clean:
	rm -rf $(BUILD) build-sanitize build-tsan $(DEB_BUILD)
