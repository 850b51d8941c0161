// The few POSIX calls the shared tests make, for their Windows build (put in
// front of every test source by the build, never included by hand).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
int setenv(const char* name, const char* value, int overwrite);
int unsetenv(const char* name);
char* mkdtemp(char* pattern);
#ifdef __cplusplus
}
#endif
