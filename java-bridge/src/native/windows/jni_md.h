/* The machine-dependent part of jni.h for 64-bit Windows, which the Linux JDK we build with does
 * not ship. It must come ahead of the JDK's include directory. */
#ifndef TOLVEXJ_WINDOWS_JNI_MD_H
#define TOLVEXJ_WINDOWS_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

/* Java's int is 32 bits and its long 64 bits; Windows' own long is only 32. */
typedef int jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
