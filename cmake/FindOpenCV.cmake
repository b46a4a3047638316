# Finds the OpenCV modules a folder asks for (find_package(OpenCV REQUIRED COMPONENTS core imgproc))
# from Debian's per-module -dev packages alone: the package that ships OpenCV's own CMake files
# drags in every module and its GUI and video stacks, for the PC and again for the armhf target.
# Sets OpenCV_FOUND, OpenCV_INCLUDE_DIRS and OpenCV_LIBS, and an imported target opencv_<module>
# for each module found.
find_path(OpenCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
set(OpenCV_INCLUDE_DIRS ${OpenCV_INCLUDE_DIR})
set(OpenCV_LIBS "")
set(_lpr_cv_missing "")
set(_lpr_cv_modules core ${OpenCV_FIND_COMPONENTS})
list(REMOVE_DUPLICATES _lpr_cv_modules)
foreach(_m IN LISTS _lpr_cv_modules)
  if(NOT TARGET opencv_${_m})
    find_library(OpenCV_${_m}_LIBRARY opencv_${_m})
    if(OpenCV_${_m}_LIBRARY AND OpenCV_INCLUDE_DIR)
      add_library(opencv_${_m} SHARED IMPORTED GLOBAL)
      set_target_properties(opencv_${_m} PROPERTIES IMPORTED_LOCATION ${OpenCV_${_m}_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${OpenCV_INCLUDE_DIR})
    endif()
  endif()
  if(TARGET opencv_${_m})
    list(APPEND OpenCV_LIBS opencv_${_m})
    set(OpenCV_${_m}_FOUND TRUE)
  else()
    list(APPEND _lpr_cv_missing ${_m})
  endif()
endforeach()
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(OpenCV REQUIRED_VARS OpenCV_INCLUDE_DIR OpenCV_LIBS HANDLE_COMPONENTS
  REASON_FAILURE_MESSAGE "missing modules: ${_lpr_cv_missing} (see scripts/install-deps.sh)")
