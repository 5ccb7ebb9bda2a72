# make test: what CI runs. It installs what is missing, builds the ci preset and runs every test,
# then runs every headless test (core, engine, model) again under the address and undefined-behaviour
# sanitizers.
.PHONY: test build run screenshots bootstrap pot fuzz bench install package clean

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

# Builds the application and starts it (it lives in the tray; "Quit Quillmark" ends it).
run: bootstrap
	cmake --preset ci
	cmake --build --preset ci --target quillmark
	build/ci/app/ui/quillmark

# Renders every screen of the views in its telling states into build/screenshots/*.png, on a
# private X server with a tray host.
screenshots: bootstrap
	cmake --preset ci
	cmake --build --preset ci --target quillmark_screenshots
	scripts/with-tray.sh build/ci/tests/app/ui/quillmark_screenshots build/screenshots

# Builds the program alone (build/release) and installs it, its desktop entry, its icon and its
# catalogs below PREFIX, staged below DESTDIR when one is given:
#   make install PREFIX=~/.local      make install DESTDIR=/tmp/stage PREFIX=/usr
# The signing anchors' path is cached from the prefix of the first configure; dropping it lets a
# changed PREFIX move it as well.
PREFIX ?= /usr/local
install: bootstrap
	cmake --preset release -DCMAKE_INSTALL_PREFIX="$(PREFIX)" -UQUILLMARK_SIGNING_ANCHORS_PEM
	cmake --build --preset release
	DESTDIR="$(DESTDIR)" cmake --install build/release

# Builds the program below /usr (build/package) and makes the Debian package
# build/package/quillmark_<version>-<build>_<architecture>.deb.
package: bootstrap
	cmake --preset package
	cmake --build --preset package
	cd build/package && cpack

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
