/* The client's entry point in a 32-bit library: what a 64-bit program cannot load. */
__declspec(dllexport) void* fb_get_master_interface(void) {
    return 0;
}
