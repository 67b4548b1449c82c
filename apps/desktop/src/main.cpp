/*
 * Entry point that runs app_main; main itself always returns 0.
 */
#include "app_main.h"

int main() { corvane::app_main(); }
