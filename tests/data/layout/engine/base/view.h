// The shared record the families include.
