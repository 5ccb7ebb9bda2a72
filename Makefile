# make test: what CI runs. It installs what is missing, builds the ci preset and runs every test,
# then runs every headless test (core, engine, model) again under the address and undefined-behaviour
# sanitizers.
.PHONY: test build bootstrap pot fuzz bench clean

test: bootstrap
	cmake --preset ci
	cmake --build --preset ci
	ctest --preset ci
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

bootstrap:
	scripts/bootstrap.sh

build: bootstrap
	cmake --preset dev
	cmake --build --preset dev

bench: bootstrap
	cmake --preset ci
	cmake --build --preset ci
	for b in build/ci/bench/bench_*; do "$$b"; done

fuzz: bootstrap
	cmake --preset fuzz
	cmake --build --preset fuzz

# Extracts the translatable texts of the sources into the two templates.
pot:
	scripts/update-pot.sh

clean:
	rm -rf build
