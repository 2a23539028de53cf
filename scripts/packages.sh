# The Debian packages the build needs, and those the tests need besides (test.sh builds
# them with Ninja).
BUILD_PACKAGES="cmake make g++ pkg-config libncurses-dev"
TEST_PACKAGES="libgtest-dev libvterm-dev ninja-build"
# scripts/fuzz.sh: clang and its libFuzzer and sanitizer runtimes.
FUZZ_PACKAGES="clang libclang-rt-dev"
# scripts/lint.sh: the static-analysis tools.
LINT_PACKAGES="clang-tidy cppcheck"
# scripts/check-man.sh and scripts/check-install.sh: the formatter, dpkg-shlibdeps and lintian.
INSTALL_PACKAGES="man-db groff-base dpkg-dev lintian"
