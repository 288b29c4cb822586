// Above low.
#pragma once
