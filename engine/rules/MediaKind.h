#pragma once
// The two kinds of media a run collects, each with its own folder.

enum class MediaKind { Image, Video };
