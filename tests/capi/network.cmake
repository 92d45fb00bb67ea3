# Tests of the C interface: adapters and traffic.
