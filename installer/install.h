// Declarations shared by the installer's own files.
#pragma once

extern "C" {

// Build facts (installer/date.cpp).
const char *Ydate_compiled(void);
int build_install_size(void);
int build_gzip_size(void);

}
