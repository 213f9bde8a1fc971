# What the package scripts share: a work directory that is removed when the
# script succeeds and kept for a look when it fails, the step and failure
# messages, and an environment that cannot help a consumer find anything.
#
# zud_package_begin WHAT   WHAT names what is kept on failure
zud_package_begin() {
    zud_package_kept=$1
    work=$(mktemp -d "${TMPDIR:-/tmp}/zudurered-package.XXXXXX")
    ok=0
    trap zud_package_finish EXIT
    # What the calling build has in its environment must not help: the
    # library and the platform have to come from the prefixes.
    unset LD_LIBRARY_PATH LIBRARY_PATH CPATH CPLUS_INCLUDE_PATH PKG_CONFIG_LIBDIR
    export PKG_CONFIG_PATH=
    export CMAKE_PREFIX_PATH=
}

zud_package_finish() {
    if [ "$ok" = 1 ]; then
        rm -rf "$work"
    else
        echo "FAILED; $zud_package_kept are kept in $work" >&2
    fi
}

step() { echo "== $*"; }
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
