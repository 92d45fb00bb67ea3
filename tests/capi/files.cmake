# Tests of the C interface: directory trees, paths and search.
