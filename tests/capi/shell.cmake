# Tests of the C interface: desktop, shortcuts and hardware.
