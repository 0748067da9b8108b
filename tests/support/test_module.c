/* A loadable module for the dynamic-library tests: one function to find. */

__attribute__((visibility("default"))) int quelt_test_module_answer(void)
{
    return 42;
}
