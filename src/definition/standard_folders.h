// The standard folders of this computer and account, known before the definition needs them.
#pragma once

namespace startup {
struct Setup;
}

namespace definition {

// The temporary folder alone: known from the first moment, since any exit may need it.
void FillTempFolder(startup::Setup& setup);
void FillStandardFolders(startup::Setup& setup);

}  // namespace definition
