# Tests of the C interface: change watching.
