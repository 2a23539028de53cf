# The Debian packages the build needs, and those the tests need besides.
BUILD_PACKAGES="cmake make g++ pkg-config libncurses-dev"
TEST_PACKAGES="libgtest-dev libvterm-dev"
