#pragma once

// The program's version, shown in the window title and written into crash reports.
constexpr char kVersion[] = "1.7.0.0";
