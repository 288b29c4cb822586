// Includes nothing, yet the table lists it apart from the rest of its folder.
#pragma once
