// The custom prerequisites of the definition: checker programs with their report files, files with version
// conditions and registry keys and values, combined per prerequisite in AND or OR mode.
#pragma once

#include <cstddef>
#include <string>

namespace run {
struct Setup;
}

namespace prereq {

// Index 0 evaluates every prerequisite, writing each one's account of its checks into its ResultText;
// index n (from 1) re-evaluates prerequisite n quietly. Sets Failed; returns it for index n.
bool CheckPrerequisites(run::Setup& setup, std::size_t index);

// The report files a checker program writes into the temporary folder.
inline constexpr const wchar_t* kMissingReportFile = L"kwbsetup-ret1.dat";
inline constexpr const wchar_t* kAccessReportFile = L"kwbsetup-ret2.dat";

// A program of a prerequisite (a checker or an installer) may start only from the distribution folder or a
// folder this run created: a name in the shared temporary folder may have been put there by anyone.
bool MayStartFrom(run::Setup& setup, const std::wstring& programPath);

// Completes a checker or installer command: relative to the distribution folder unless absolute.
std::wstring CompleteCommand(run::Setup& setup, const std::wstring& command);

}  // namespace prereq
