import { Navigate, Route, Routes } from 'react-router';
import { HomeScreen } from './HomeScreen';

/** The route table; every path the UI does not know leads back to "/". */
export function App() {
  return (
    <Routes>
      <Route path="/" element={<HomeScreen />} />
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
