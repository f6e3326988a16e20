// A library that a client library needs beside it.
extern "C" __declspec(dllexport) int firebirdHelper() {
    return 7;
}
