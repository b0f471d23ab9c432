// INCOMPLETE: the door's working records and settings arrive here.
namespace door {}
