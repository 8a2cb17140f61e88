#pragma once
// The symbol cache the whole program shares: the load window and LOAD convert through it, so that a
// program converted once is found again by either. Its folder is the settings' Global/SymCache, by
// default the folder "SymCache" in the program folder, written back when the setting was empty.
//
//     servers.setConverter(ObjectFileConverter(getSymCache()));

class SymCache;

// Set up on first use; never null. Later calls return it as it is while it has a folder.
SymCache* getSymCache();
